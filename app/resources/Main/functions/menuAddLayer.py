# A new empty layer on top of the set shown.
if mixer is not None:
    mixer.addLayer()
