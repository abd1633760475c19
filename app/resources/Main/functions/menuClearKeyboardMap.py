# The key table emptied.
if mixer is not None:
    VexaloMaps(mixer).clear(midi=False)
