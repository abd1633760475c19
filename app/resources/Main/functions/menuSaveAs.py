# Asks where to save the project, then saves it.
if mixer is not None:
    mixer.saveAs()
