# A value of a layer changed (a key, MIDI, DMX, a script, another module or
# this panel's own controls): the panel of every layer shows its layer again.
follow(keyword)
