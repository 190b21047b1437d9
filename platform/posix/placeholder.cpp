// placeholder until the posix host lands
