# The output and preview windows go back to their first frames.
if mixer is not None:
    mixer.resetLocations()
