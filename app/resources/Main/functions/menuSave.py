# Saves the project to its file, or asks where.
if mixer is not None:
    mixer.save()
