# Asks for a project file and opens it.
if mixer is not None:
    mixer.askOpen()
