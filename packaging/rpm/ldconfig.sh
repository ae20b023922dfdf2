#!/bin/sh
# The shared libraries' cache, after they come or go.
/sbin/ldconfig
