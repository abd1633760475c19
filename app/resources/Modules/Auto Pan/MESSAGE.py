if param.get("NAME") == "speed":
    speed = param.get("value", speed)
