if param.get("NAME") == "blink":
    on = param.get("value", 0.0) != 0.0
    if not on:
        # Switched off: the layer is left visible.
        phase = 0.0
        vexalo.setValue("layer_visible", 1, 0)
elif param.get("NAME") == "rate":
    rate = param.get("value", rate)
