# One empty layer per set, the modules' state emptied, no project file.
if mixer is not None:
    mixer.newProject()
