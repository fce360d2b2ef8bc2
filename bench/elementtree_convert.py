#!/usr/bin/env python3
"""A plain packet-to-CSV converter on ElementTree and the csv module, the
yardstick velmpacket's CSV speed is measured against:

    bench/elementtree_convert.py PACKET > out.csv

It writes the header of field names and one row per ROW element's attributes
in file order; it knows nothing of kinds, widths, hidden rows or sorting, so
it does less work than velmpacket does.
"""
import csv
import sys
import xml.etree.ElementTree as ElementTree


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: elementtree_convert.py PACKET")
    root = ElementTree.parse(sys.argv[1]).getroot()
    names = [f.get("attrname") for f in root.iter("FIELD")]
    writer = csv.writer(sys.stdout, lineterminator="\r\n")
    writer.writerow(names)
    for row in root.iter("ROW"):
        writer.writerow([row.get(name, "") for name in names])


if __name__ == "__main__":
    main()
