# The scene is current: its media sets can be read now.
if mixer is not None:
    mixer.enterScene()
