# Asks for a property-list file, whose table becomes the key table.
if mixer is not None:
    VexaloMaps(mixer).importFile(midi=False)
