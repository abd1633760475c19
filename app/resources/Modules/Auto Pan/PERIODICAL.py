if speed > 0.0:
    phase = (phase + elapsed * speed) % 1.0
    vexalo.setValue("layer_x", 256.0 * math.sin(2.0 * math.pi * phase), 0)
    text = "phase %d %%" % int(phase * 100.0)
    if text != shown:
        module.setAttribute("phase", "CAPTION", text)
        shown = text
