# The preferences were stored: the preview window takes the ratio they
# choose, a named one ("4/3", "16/9", "16/10", "8/3", "4/1") or, for
# "Custom", the stored numerator over the stored denominator. Anything else
# leaves the preview as it is.
if mixer is not None:
    preferences = ky3.prefsToDictionary("VXL_PREFERENCES")
    if isinstance(preferences, dict):
        named = {"4/3": 4.0 / 3.0, "16/9": 16.0 / 9.0, "16/10": 16.0 / 10.0, "8/3": 8.0 / 3.0, "4/1": 4.0}
        choice = preferences.get("PREVIEW_RATIO")
        ratio = named.get(choice)
        if choice == "Custom":
            numerator = preferences.get("PREVIEW_RATIO_VALUE_NUM")
            denominator = preferences.get("PREVIEW_RATIO_VALUE_DEN")
            if isinstance(numerator, (int, float)) and isinstance(denominator, (int, float)) \
                    and numerator > 0 and denominator > 0:
                ratio = float(numerator) / float(denominator)
        if ratio is not None and mixer.setPreviewRatio(ratio) and outputs is not None:
            # The clip frames drawn over the preview follow its size.
            outputs.previewChanged()
        # The anti-aliasing of the panels opened from now on.
        if outputs is not None and "ANTIALIASING" in preferences:
            outputs.setAntialiasing(preferences["ANTIALIASING"])
# At the start of the program (the first time the preferences are applied),
# with "MAPPING_USE_DEFAULT_CONFIG" set, the key and MIDI tables stored as the
# user's defaults are loaded.
global defaultMapsChecked
if mixer is not None and not globals().get("defaultMapsChecked"):
    defaultMapsChecked = True
    preferences = ky3.prefsToDictionary("VXL_PREFERENCES")
    if isinstance(preferences, dict) and VexaloProject.whole(preferences.get("MAPPING_USE_DEFAULT_CONFIG")) == 1:
        # The maps the mixer starts with: no change of the project.
        unchanged = not mixer.noteChanges()
        VexaloMaps(mixer).loadDefaults()
        if unchanged:
            mixer.markUnchanged()
