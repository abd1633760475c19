# Every layer's media is read again.
if mixer is not None:
    mixer.reimportAllMedia()
