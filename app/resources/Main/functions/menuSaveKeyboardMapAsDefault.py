# The key table becomes the user's default.
if mixer is not None:
    VexaloMaps(mixer).saveDefaults(midi=False)
