# The output window is about to be drawn, in itself or mirrored into the
# preview window.
if mixer is not None:
    mixer.mirrorWillRender(attributes)
