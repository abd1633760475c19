# Asks where, then writes the MIDI table to a property-list file.
if mixer is not None:
    VexaloMaps(mixer).export(midi=True)
