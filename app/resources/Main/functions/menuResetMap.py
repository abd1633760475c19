# The tables stored as the user's defaults come back.
if mixer is not None:
    VexaloMaps(mixer).loadDefaults()
