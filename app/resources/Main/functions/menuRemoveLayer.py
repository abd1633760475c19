print("main document: %s(%r) has no work yet" % (message, attributes))
