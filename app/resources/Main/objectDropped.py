if type == "FILES":
    # Dropped files take the layers Import Media gives them.
    mixer.importMedias(attributes.get("FILES", []))
