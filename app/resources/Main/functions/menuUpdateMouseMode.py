# The mouse mode changed in the menu: "DESK" keeps the pointer on the first
# screen, "DESK_CIRCULAR" wraps it round to the opposite edge, "FREE" lets it
# go. The play steps keep it there.
if outputs is not None:
    outputs.setMouseMode(attributes)
