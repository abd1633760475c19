# The built-in key table and an empty MIDI table.
if mixer is not None:
    VexaloMaps(mixer).factorySettings()
