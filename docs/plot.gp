# Draws docs/example.png from the converter's output of examples/damped.qel:
# time in seconds (first column) against the scaled value (second column).
#
#   build/program/qel2txt examples/damped
#   gnuplot docs/plot.gp
#
# Other files: gnuplot -e "data='run1.txt'; output='run1.png'" docs/plot.gp
#
# The picture is drawn with gnuplot's built-in bitmap font and a fixed size, so
# that the same data gives the same PNG bytes on every machine with the same
# gnuplot and libgd.

if (!exists("data")) data = "examples/damped.txt"
if (!exists("output")) output = "docs/example.png"

set terminal png medium size 800,400 background "#ffffff"
set output output

# Each line of the text file is: time, value (two fields with a comma between).
set datafile separator ","

set title "examples/damped.qel converted by qel2txt"
set xlabel "time (s)"
set ylabel "value (sample x 1.25E-7)"
set grid
set key off
set xrange [0:8]
set yrange [-2:2]
set xtics 1
set ytics 0.5

plot data using 1:2 with lines linewidth 2 linecolor rgb "#1f5fa8"
