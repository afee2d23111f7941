#!/usr/bin/env python3
"""Writes a linking input of generated, realistic 3PL items to standard output.

The old form's link items are the new form's carried to the old scale by slope 1.1 and intercept
0.2, with estimation noise, so no transformation fits them exactly. Ability points are normal
draws; a weighted section gives each point a positive weight. Everything comes from one seeded
generator, so a seed and the sizes fix the file byte for byte.
"""
import argparse
import random
import sys

TRUE_SLOPE = 1.1
TRUE_INTERCEPT = 0.2


def item_name(index):
    return "I%07d" % index


def new_items(rng, count):
    return [(rng.lognormvariate(0.0, 0.3), rng.gauss(0.0, 1.0), rng.uniform(0.1, 0.25))
            for _ in range(count)]


def carried_with_noise(rng, item):
    a, b, c = item
    return (a / TRUE_SLOPE * (1.0 + rng.gauss(0.0, 0.05)),
            TRUE_SLOPE * b + TRUE_INTERCEPT + rng.gauss(0.0, 0.08),
            min(0.3, max(0.0, c + rng.gauss(0.0, 0.01))))


def ability_section(out, rng, header, count, mean, sd, weighted):
    out.write(header + "\n")
    for _ in range(count):
        point = rng.gauss(mean, sd)
        if weighted:
            out.write("%.4f %.5f\n" % (point, rng.uniform(0.2, 1.0)))
        else:
            out.write("%.4f\n" % point)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--items", type=int, required=True, help="common items")
    parser.add_argument("--extra", type=int, default=0, help="new-form items without a link row")
    parser.add_argument("--new-points", type=int, default=0, help="0: no new-scale section")
    parser.add_argument("--old-points", type=int, default=0, help="0: no old-scale section")
    parser.add_argument("--new-weighted", action="store_true")
    parser.add_argument("--old-weighted", action="store_true")
    parser.add_argument("--shuffle", action="store_true", help="link rows in another order")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    out = sys.stdout
    total = args.items + args.extra
    items = new_items(rng, total)
    out.write("Generated linking input, seed %d\n$Item_Parameters\n" % args.seed)
    for index, (a, b, c) in enumerate(items):
        out.write("%s %.4f %.4f %.4f\n" % (item_name(index), a, b, c))

    # The common items are spread over the new form; the rest have no link row.
    step = total // args.items if args.items else 1
    common = [index * step for index in range(args.items)]
    if args.shuffle:
        rng.shuffle(common)
    out.write("$Link_Item_Parameters\n")
    for index in common:
        a, b, c = carried_with_noise(rng, items[index])
        out.write("%s %.4f %.4f %.4f\n" % (item_name(index), a, b, c))

    if args.new_points:
        ability_section(out, rng, "$Theta_Distribution", args.new_points, 0.0, 1.0,
                        args.new_weighted)
    if args.old_points:
        ability_section(out, rng, "$Link_Theta_Distribution", args.old_points, TRUE_INTERCEPT,
                        TRUE_SLOPE, args.old_weighted)


if __name__ == "__main__":
    main()
