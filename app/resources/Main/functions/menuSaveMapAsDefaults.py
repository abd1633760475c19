# The key and MIDI tables become the user's defaults.
if mixer is not None:
    VexaloMaps(mixer).saveDefaults()
