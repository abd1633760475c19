if type == "FILES":
    for path in attributes.get("FILES", []):
        mixer.loadFile(path)
