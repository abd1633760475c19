# The output mode changed in the menu: "FULLSCREEN" shows the output full
# screen on the last display, "WINDOWED" puts it back in its window.
if outputs is not None:
    outputs.setOutputMode(attributes)
