# Each control shows a value of the panel's layer: the keyword that reads
# it, the control and its value slot, and the keywords that change it.
SHOWN = (("layer_opacity", "opacity", "value", ("layer_opacity", "layer_opacity_step")),
         ("layer_x", "x", "value", ("layer_x", "layer_move_x")),
         ("layer_visible", "visible", "down", ("layer_visible", "layer_visible_toggle")))


def follow(keyword=None):
    """The controls show the layer's values as they are now (only those a
    change of keyword touched, when given). module.setValue sends nothing
    through the output maps: the layer is not changed again."""
    for reading, control, slot, changes in SHOWN:
        if keyword is not None and keyword not in changes:
            continue
        value = vexalo.getValue(reading, 0)
        if value is None:
            continue
        value = float(value)
        if module.getValue(control, slot) != value:
            module.setValue(control, slot, value)


# The panel starts showing its layer as it is (a project opened then gives
# back the values it kept).
follow()
