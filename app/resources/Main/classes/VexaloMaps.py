class VexaloMaps:
    """The map commands of the main document, over the script module's key
    table (key name to target) and MIDI table (channel to data byte to
    target), where a target is a keyword of the main interface with its
    value or a module control's mapping descriptor: the tables stored as the
    user's defaults ("VXL_DEFAULT_KEY_MAP", "VXL_DEFAULT_MIDI_MAP") and
    loaded back, the built-in tables, emptied, exported to and imported from
    property-list files. The tables change in place (the module editor holds
    them), then the module controls show them again."""

    KEY_DEFAULTS = "VXL_DEFAULT_KEY_MAP"
    MIDI_DEFAULTS = "VXL_DEFAULT_MIDI_MAP"
    FILE_TYPE = "plist"
    MODE_NAMES = {"MIDI": "MIDI Mapping", "KEYBOARD": "Keyboard Mapping"}

    # ------------------------------------------------------------ the tables

    @staticmethod
    def readKeyMap(table, name):
        """A copy of a stored key table; ValueError naming it when it is not
        one."""
        if not isinstance(table, dict) or not all(isinstance(key, str) and isinstance(target, str)
                                                  for key, target in table.items()):
            raise ValueError("%s is not a table of keys to texts" % name)
        return dict(table)

    @staticmethod
    def readMidiMap(stored, name):
        """A stored MIDI table with its channels and data bytes as integers
        (a property list keeps them as texts); ValueError naming it when it
        is not one."""
        if not isinstance(stored, dict):
            raise ValueError("%s is not a dictionary" % name)
        midiMap = {}
        for channel, notes in stored.items():
            number = VexaloProject.decimal(channel)
            if number is None or not isinstance(notes, dict):
                raise ValueError("%s is not a table of channels" % name)
            midiMap[number] = {}
            for note, target in notes.items():
                data = VexaloProject.decimal(note)
                if data is None or not isinstance(target, str):
                    raise ValueError("%s's channel %s is not a table of texts" % (name, channel))
                midiMap[number][data] = target
        return midiMap

    @staticmethod
    def storableMidiMap(midiMap):
        """The MIDI table as it is stored: its channel tables copied, a
        channel entry that is no table left out."""
        return dict((channel, dict(notes)) for channel, notes in midiMap.items() if isinstance(notes, dict))

    def __init__(self, mixer):
        self.mixer = mixer
        self.document = mixer.document
        self.interface = mixer.interface

    def replace(self, keyMap=None, midiMap=None):
        """The contents of the tables given take the place of the current
        ones (None leaves a table as it is); the controls show them."""
        for table, entries in ((self.interface.getKeyDict(), keyMap), (self.interface.getMidiKeyDict(), midiMap)):
            if entries is not None:
                table.clear()
                table.update(entries)
        bridge = globals().get("vxl")
        if bridge is not None:
            bridge.updateDisplayMapping()

    # ------------------------------------------------------------ defaults

    def saveDefaults(self, keys=True, midi=True):
        """The tables named become the user's defaults."""
        if keys:
            self.document.dictionaryToPrefs(self.KEY_DEFAULTS, dict(self.interface.getKeyDict()))
        if midi:
            self.document.dictionaryToPrefs(self.MIDI_DEFAULTS, self.storableMidiMap(self.interface.getMidiKeyDict()))

    def storedDefault(self, key, read):
        """A table stored as the user's default, or None when there is none
        or it is damaged (said in one line)."""
        try:
            stored = self.document.prefsToDictionary(key)
        except SystemError:
            return None  # nothing stored under the key
        if stored is None:
            return None
        try:
            return read(stored, "the stored " + key)
        except ValueError as fault:
            print("main document: %s; it is not loaded" % fault)
            return None

    def loadDefaults(self):
        """The tables stored as the user's defaults come back; a table
        without one stays as it is. True when any was loaded."""
        keyMap = self.storedDefault(self.KEY_DEFAULTS, self.readKeyMap)
        midiMap = self.storedDefault(self.MIDI_DEFAULTS, self.readMidiMap)
        self.replace(keyMap, midiMap)
        return keyMap is not None or midiMap is not None

    def factorySettings(self):
        """The document's built-in key table and an empty MIDI table."""
        self.replace(self.interface.defaultKeyDict(), {})

    def clear(self, keys=True, midi=True):
        self.replace({} if keys else None, {} if midi else None)

    # ------------------------------------------------------------ files

    def export(self, midi):
        """Asks where, then, once the dialog was answered, writes the MIDI
        table (or the key table) there (exportTo)."""
        return self.mixer.askSavePath(self.FILE_TYPE, lambda path: self.exportTo(path, midi))

    def exportTo(self, path, midi):
        """Writes the MIDI table (or the key table) as a property-list file,
        through a temporary file; a failed write leaves the file as it was
        and says so. True when it was written."""
        table = self.storableMidiMap(self.interface.getMidiKeyDict()) if midi else dict(self.interface.getKeyDict())
        if not self.document.dictionaryToFile(path, table):
            self.mixer.alert("The %s map could not be exported to %s; the file on disk is left as it was."
                             % ("MIDI" if midi else "key", path))
            return False
        return True

    def importFile(self, midi):
        """Asks for a file, then, once the dialog was answered, its table
        takes the place of the MIDI table (or the key table) (importPath)."""
        return self.mixer.askFiles({"FILE_TYPES": [self.FILE_TYPE]}, lambda files: self.importPath(files[0], midi))

    def importPath(self, path, midi):
        kind = "MIDI" if midi else "key"
        stored, unread = None, None
        try:
            stored = self.document.fileToDictionary(path)
        except Exception as fault:
            unread = str(fault) or "it is no property list"
        try:
            if stored is None:
                raise ValueError(unread)
            table = (self.readMidiMap if midi else self.readKeyMap)(stored, "its " + kind + " map")
        except ValueError as fault:
            self.mixer.alert("The %s map %s cannot be imported: %s. Nothing was changed." % (kind, path, fault))
            return False
        if midi:
            self.replace(midiMap=table)
        else:
            self.replace(keyMap=table)
        return True

    # ------------------------------------------------------------ the input mode

    def showInputMode(self, mode):
        """The preview window's title names the input mode ("NORMAL", "MIDI"
        or "KEYBOARD") while it is not the normal one."""
        preview = self.mixer.preview
        if preview is None:
            return
        name = self.MODE_NAMES.get(mode)
        preview.name = self.mixer.PREVIEW_TITLE if name is None else "%s - %s" % (self.mixer.PREVIEW_TITLE, name)
