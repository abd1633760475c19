# The focused layer leaves the set shown (never the last one).
if mixer is not None:
    mixer.removeLayer()
