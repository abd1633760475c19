# Each control shows a value of the panel's layer: the keyword that reads
# it, the control and its value slot, and the keywords that change it. The
# controls keep nothing in a project: the project keeps the layer's values,
# which the panel shows as it starts.
SHOWN = (("layer_opacity", "opacity", "value", ("layer_opacity", "layer_opacity_step")),
         ("layer_x", "x", "value", ("layer_x", "layer_move_x")),
         ("layer_visible", "visible", "down", ("layer_visible", "layer_visible_toggle")))

# What each control showed when the panel last showed its layer there.
followed = {}


def follow(keyword=None):
    """The controls show the layer's values as they are now (only those a
    change of keyword touched, when given). A control the user moved since
    it last showed its layer keeps the user's value through such a change:
    what it sent is on its way to the layer, whose change comes after, and a
    drag of the control goes on from where the user has it.
    module.setValue sends nothing through the output maps: the layer is not
    changed again."""
    for reading, control, slot, changes in SHOWN:
        if keyword is not None and keyword not in changes:
            continue
        value = vexalo.getValue(reading, 0)
        if value is None:
            continue
        value = float(value)
        shown = module.getValue(control, slot)
        if shown != value:
            if keyword is not None and shown != followed.get(control, shown):
                continue
            module.setValue(control, slot, value)
        followed[control] = value


# The panel starts showing its layer as it is.
follow()
