# Opens the project file whose path is the attributes.
if mixer is not None:
    mixer.openProject(attributes)
