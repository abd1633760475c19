# The switch and the rate as their controls start; the phase of the blink.
on = False
rate = 2.0
phase = 0.0
