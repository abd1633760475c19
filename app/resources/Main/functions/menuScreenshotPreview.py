# The preview as drawn now, into the screenshot folder.
if mixer is not None:
    mixer.screenshot(mixer.preview)
