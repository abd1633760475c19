if on:
    phase = (phase + elapsed * rate) % 1.0
    vexalo.setValue("layer_visible", 1 if phase < 0.5 else 0, 0)
