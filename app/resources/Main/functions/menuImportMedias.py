# Asks for media files: the focused layer, then the next empty ones.
if mixer is not None:
    mixer.importMediaDialog()
