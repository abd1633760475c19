import math

# Still until the speed knob is turned; the caption shows the phase.
speed = 0.0
phase = 0.0
shown = "phase 0 %"
