# The focused layer's media is removed.
if mixer is not None:
    mixer.deleteMedia()
