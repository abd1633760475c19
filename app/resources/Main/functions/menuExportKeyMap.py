# Asks where, then writes the key table to a property-list file.
if mixer is not None:
    VexaloMaps(mixer).export(midi=False)
