# Both tables emptied.
if mixer is not None:
    VexaloMaps(mixer).clear()
