class VexaloProject:
    """A project file (".vxl"): an XML property list holding one dictionary.

    "VERSION" (1); "SETS" ("A" and "B", each a list of 1 to 16 layers: "ID",
    "MEDIA" (relative to the project's folder when the file lies below it),
    "PICTURE" (what the layer shows without media: "" nothing, or one of the
    mixer's own pictures, "TEST_IMAGE" or "CAPTION"), "VISIBLE", "OPACITY", "BLEND", "X", "Y", and the modules' filter lists
    "PRE" and "POST", each a list of {"MODULE": name, "FILTERS": list} in the
    order the modules first set one); "SHOWN_SET"; "MODULES" (the modules'
    state as vxl.serialize() gives it); "KEY_MAP" (key name to target) and
    "MIDI_MAP" (channel to data byte to target); "PANELS" ("OUTPUT" and
    "PREVIEW": left, bottom, width, height); "FOCUS" (the focused layer's
    position, 1 the bottom).

    read() checks a whole dictionary before anything is replaced and gives
    plain values back, or the reason the file cannot be opened. Whole numbers
    are taken as integers wherever an integer is wanted: a property list's own
    integers read back as floats. Integers are held to 32 bits, as the value
    store writes them: a larger one is damage (it would be saved as another
    number). The modules' state keeps only the layers of the project."""

    VERSION = 1
    EXTENSION = "vxl"
    SET_NAMES = ("A", "B")
    MAX_LAYERS = 16
    BLEND_MODES = ("NORMAL", "ADD", "MULTIPLY", "SCREEN")
    PANEL_NAMES = ("OUTPUT", "PREVIEW")
    PICTURES = ("", "TEST_IMAGE", "CAPTION")
    # The integers the value store keeps; the layer id of a module's
    # instance bound to no layer.
    INT_MIN = -2 ** 31
    INT_MAX = 2 ** 31 - 1
    NO_LAYER = -1

    # ---------------------------------------------------------------- writing

    @staticmethod
    def storedPath(path, folder):
        """path as the project stores it: relative to folder when the file
        lies below it, else as it is."""
        import os
        if not path or not os.path.isabs(path):
            return path
        relative = os.path.relpath(path, folder)
        if relative == os.curdir or relative.startswith(os.pardir + os.sep) or relative == os.pardir:
            return path
        return relative

    @staticmethod
    def filterLists(lists, order):
        return [{"MODULE": module, "FILTERS": list(lists[module])} for module in order if module in lists] + \
               [{"MODULE": module, "FILTERS": list(lists[module])} for module in sorted(lists) if module not in order]

    @staticmethod
    def layerEntry(state, folder, order):
        return {"ID": int(state.layerId), "MEDIA": VexaloProject.storedPath(state.media, folder),
                "PICTURE": state.picture if state.picture in VexaloProject.PICTURES else "",
                "VISIBLE": 1 if state.visible else 0, "OPACITY": float(state.opacity), "BLEND": state.blend,
                "X": float(state.x), "Y": float(state.y),
                "PRE": VexaloProject.filterLists(state.filtersPRE, order),
                "POST": VexaloProject.filterLists(state.filtersPOST, order)}

    @staticmethod
    def dictionary(sets, shown, modules, keyMap, midiMap, panels, focus, folder, order):
        """The project's dictionary: sets maps "A" and "B" to their layer
        states, panels "OUTPUT" and "PREVIEW" to their frames, order lists
        the modules in the order their filter lists run."""
        midi = VexaloMaps.storableMidiMap(midiMap)
        return {"VERSION": VexaloProject.VERSION,
                "SETS": dict((name, [VexaloProject.layerEntry(state, folder, order) for state in sets[name]])
                             for name in VexaloProject.SET_NAMES),
                "SHOWN_SET": shown, "MODULES": modules if isinstance(modules, dict) else {},
                "KEY_MAP": dict(keyMap), "MIDI_MAP": midi,
                "PANELS": dict((name, [float(value) for value in frame]) for name, frame in panels.items()),
                "FOCUS": int(focus)}

    # ---------------------------------------------------------------- reading

    @staticmethod
    def whole(value):
        """The integer of an integer or of a whole float within 32 bits; None
        for anything else."""
        if isinstance(value, bool):
            return None
        if isinstance(value, int):
            number = value
        elif isinstance(value, float) and value.is_integer():
            number = int(value)
        else:
            return None
        return number if VexaloProject.INT_MIN <= number <= VexaloProject.INT_MAX else None

    @staticmethod
    def isInteger(value):
        return VexaloProject.whole(value) is not None

    @staticmethod
    def isNumber(value):
        import math
        return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)

    @staticmethod
    def decimal(key):
        """The integer of a table's key: an integer, or a decimal text, within
        32 bits; None for anything else."""
        if isinstance(key, str):
            digits = key.strip()
            if not digits.lstrip("-").isdecimal():
                return None
            key = int(digits)
        return VexaloProject.whole(key)

    @staticmethod
    def readFilters(entries, where):
        if not isinstance(entries, list):
            raise ValueError("%s is not a list" % where)
        lists = []
        for entry in entries:
            if not isinstance(entry, dict) or not isinstance(entry.get("MODULE"), str) or \
                    not isinstance(entry.get("FILTERS"), list):
                raise ValueError("%s holds an entry that is no module's filter list" % where)
            lists.append((entry["MODULE"], entry["FILTERS"]))
        return lists

    @staticmethod
    def readLayer(entry, where, folder):
        import os
        if not isinstance(entry, dict):
            raise ValueError("%s is not a dictionary" % where)
        layer = {}
        for key, kind, default in (("ID", VexaloProject.isInteger, None), ("MEDIA", lambda v: isinstance(v, str), ""),
                                   ("PICTURE", lambda v: v in VexaloProject.PICTURES, ""),
                                   ("VISIBLE", lambda v: isinstance(v, bool) or VexaloProject.isInteger(v), 1),
                                   ("OPACITY", VexaloProject.isNumber, 1.0),
                                   ("BLEND", lambda v: v in VexaloProject.BLEND_MODES, "NORMAL"),
                                   ("X", VexaloProject.isNumber, 0.0), ("Y", VexaloProject.isNumber, 0.0)):
            value = entry.get(key, default)
            if value is None or not kind(value):
                raise ValueError("%s has a wrong %s" % (where, key))
            layer[key] = VexaloProject.whole(value) if key == "ID" else value
        if not 0.0 <= layer["OPACITY"] <= 1.0:
            raise ValueError("%s has an opacity outside 0 to 1" % where)
        media = layer["MEDIA"]
        if "\0" in media:
            raise ValueError("%s has a wrong MEDIA" % where)
        if media and not os.path.isabs(media):
            layer["MEDIA"] = os.path.normpath(os.path.join(folder, media))
        for key in ("PRE", "POST"):
            layer[key] = VexaloProject.readFilters(entry.get(key, []), "%s's %s" % (where, key))
        return layer

    @staticmethod
    def read(dictionary, folder):
        """(project, None) with the checked plain values of a project's
        dictionary, or (None, reason)."""
        try:
            return VexaloProject.readChecked(dictionary, folder), None
        except ValueError as fault:
            return None, str(fault)
        except Exception as fault:
            return None, "it is damaged (%s)" % fault

    @staticmethod
    def readChecked(dictionary, folder):
        if not isinstance(dictionary, dict):
            raise ValueError("it is no project (no dictionary)")
        version = VexaloProject.whole(dictionary.get("VERSION"))
        if version is None or version < 1:
            raise ValueError("it is no project (no VERSION)")
        if version > VexaloProject.VERSION:
            raise ValueError("it was saved by a newer Vexalo (project version %d)" % version)
        stored = dictionary.get("SETS")
        if not isinstance(stored, dict):
            raise ValueError("it has no layer sets")
        sets, ids = {}, set()
        for name in VexaloProject.SET_NAMES:
            entries = stored.get(name)
            if not isinstance(entries, list) or not 1 <= len(entries) <= VexaloProject.MAX_LAYERS:
                raise ValueError("its set %s does not hold 1 to %d layers" % (name, VexaloProject.MAX_LAYERS))
            sets[name] = [VexaloProject.readLayer(entry, "layer %d of set %s" % (index + 1, name), folder)
                          for index, entry in enumerate(entries)]
            for layer in sets[name]:
                if layer["ID"] in ids or layer["ID"] < 1:
                    raise ValueError("its layer id %d is not unique" % layer["ID"])
                ids.add(layer["ID"])
        shown = dictionary.get("SHOWN_SET", "A")
        if shown not in VexaloProject.SET_NAMES:
            raise ValueError("its SHOWN_SET is neither A nor B")
        modules = dictionary.get("MODULES", {})
        if not isinstance(modules, dict):
            raise ValueError("its MODULES is not a dictionary")
        modules, strangers = VexaloProject.moduleStates(modules, ids)
        keyMap = dictionary.get("KEY_MAP")
        if keyMap is not None:
            keyMap = VexaloMaps.readKeyMap(keyMap, "its KEY_MAP")
        stored = dictionary.get("MIDI_MAP")
        midiMap = None if stored is None else VexaloMaps.readMidiMap(stored, "its MIDI_MAP")
        panels = {}
        stored = dictionary.get("PANELS", {})
        if not isinstance(stored, dict):
            raise ValueError("its PANELS is not a dictionary")
        for name in VexaloProject.PANEL_NAMES:
            frame = stored.get(name)
            if frame is None:
                continue
            if not isinstance(frame, list) or len(frame) != 4 or not all(VexaloProject.isNumber(v) for v in frame) \
                    or frame[2] <= 0 or frame[3] <= 0:
                raise ValueError("its %s frame is not left, bottom, width and height" % name)
            panels[name] = tuple(frame)
        focus = VexaloProject.whole(dictionary.get("FOCUS", 1))
        if focus is None:
            raise ValueError("its FOCUS is not a layer position")
        return {"SETS": sets, "SHOWN_SET": shown, "MODULES": modules, "KEY_MAP": keyMap, "MIDI_MAP": midiMap,
                "PANELS": panels, "FOCUS": focus, "STRANGERS": strangers}

    @staticmethod
    def moduleStates(modules, ids):
        """The modules' state with only the instances of the layers whose ids
        are given and those bound to no layer (each module instance of a
        layer is built for it when the state is handed back); with the
        number of instance states left out."""
        kept, strangers = {}, 0
        for name, instances in modules.items():
            if not isinstance(instances, dict):
                kept[name] = instances
                continue
            kept[name] = {}
            for key, state in instances.items():
                layerId = VexaloProject.decimal(key)
                if layerId in ids or layerId == VexaloProject.NO_LAYER:
                    kept[name][key] = state
                else:
                    strangers += 1
        return kept, strangers

    @staticmethod
    def missingMedia(project):
        """The media paths of a checked project's layers whose files are
        missing, each once, in the layers' order."""
        import os
        missing = []
        for name in VexaloProject.SET_NAMES:
            for layer in project["SETS"][name]:
                media = layer["MEDIA"]
                if media and media not in missing and not os.path.exists(media):
                    missing.append(media)
        return missing

    @staticmethod
    def layerStates(project, LayerState, moved):
        """The layer states of a checked project ("A" and "B" to lists), the
        media files that are missing (moved maps a missing path to where its
        file was found, which takes the stored path's place) and the modules
        in the order their filter lists run."""
        import os
        missing, order, states = [], [], {}
        for name in VexaloProject.SET_NAMES:
            states[name] = []
            for layer in project["SETS"][name]:
                state = LayerState(layer["ID"], "")
                media = layer["MEDIA"]
                if media and not os.path.exists(media):
                    if media in moved:
                        media = moved[media]
                    elif media not in missing:
                        missing.append(media)
                state.media = media
                state.picture = layer["PICTURE"]
                state.visible = bool(layer["VISIBLE"])
                state.opacity = float(layer["OPACITY"])
                state.blend = layer["BLEND"]
                state.x, state.y = float(layer["X"]), float(layer["Y"])
                for key, lists in (("PRE", state.filtersPRE), ("POST", state.filtersPOST)):
                    for module, filters in layer[key]:
                        lists[module] = filters
                        if module not in order:
                            order.append(module)
                states[name].append(state)
        return states, missing, order
