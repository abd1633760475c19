mixer.applyKey(key)
