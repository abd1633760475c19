# Going on after a pause: the layer may have changed meanwhile.
if not paused:
    follow()
