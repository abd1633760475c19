# Asks for a property-list file, whose table becomes the MIDI table.
if mixer is not None:
    VexaloMaps(mixer).importFile(midi=True)
