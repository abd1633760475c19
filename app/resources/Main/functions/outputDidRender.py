# The output window was drawn, in itself or mirrored into the preview window.
if mixer is not None:
    mixer.mirrorDidRender(attributes)
