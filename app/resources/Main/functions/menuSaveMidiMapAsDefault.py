# The MIDI table becomes the user's default.
if mixer is not None:
    VexaloMaps(mixer).saveDefaults(keys=False)
