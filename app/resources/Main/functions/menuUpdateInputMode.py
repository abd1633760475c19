# The input mode ("NORMAL", "MIDI" or "KEYBOARD") in the preview window's title.
if mixer is not None:
    VexaloMaps(mixer).showInputMode(attributes)
