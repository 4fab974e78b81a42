function [I, kinds] = demo_depth_sensor(rows, cols)
%DEMO_DEPTH_SENSOR  Depth map of a small indoor scene, as a structured-light
%   sensor would return it: integer millimetres, with the voids such sensors
%   leave.
%
%   [I, kinds] = demo_depth_sensor(480, 640) returns I, a rows x cols double
%   matrix of whole millimetres, and kinds, a struct of logical masks telling
%   where each sort of void was made (shadow, range, edge, dropout, nan,
%   negative).
%
%   The scene: a floor, a slanted back wall, three boxes and two spheres,
%   seen by a camera 1.2 m above the floor tilted 25 degrees down.  Depth is
%   the distance along the optical axis.  The projector sits 75 mm to the
%   right of the camera; floor or wall points it cannot see, because a nearer
%   object is in its way, come back empty: the shadow bands beside the boxes
%   and spheres.  Besides those: no return beyond 4.5 m, dropouts at depth
%   edges, scattered dropouts and dark patches, a few NaN and negative
%   returns.  The caller seeds the random generators.

f  = 525;                          % focal length in pixels
cx = (cols - 1) / 2;
cy = (rows - 1) / 2;
[u, v] = meshgrid(0:cols - 1, 0:rows - 1);
dc = [(u(:)' - cx) / f; (v(:)' - cy) / f; ones(1, rows * cols)];

% Camera frame -> world frame: x right, y down, z forward; the camera is
% pitched down, so a ray (x, y, 1) turns about the x axis.
pitch = 25 * pi / 180;
R = [1 0 0; 0 cos(pitch) sin(pitch); 0 -sin(pitch) cos(pitch)];
d = R * dc;

scene = demo_scene();
cam = [0; 0; 0];
t = demo_cast(scene, repmat(cam, 1, size(d, 2)), d);
z = t;                             % dc(3,:) is 1, so t is the depth in metres

% Projector shadows: from the projector to each surface point, is the first
% thing met that point itself?
proj = [0.075; 0; 0];
P = cam + d .* t;
seen = isfinite(t);
ray = P(:, seen) - proj;
tp = demo_cast(scene, repmat(proj, 1, nnz(seen)), ray);
shadow = false(1, rows * cols);
shadow(seen) = tp < 1 - 1e-3;

z = reshape(z, rows, cols);
shadow = reshape(shadow, rows, cols);

% Sensor noise grows with the square of the distance; the sensor reports
% whole millimetres.
noisy = z + 0.0012 * z .^ 2 .* randn(rows, cols);
I = round(1000 * noisy);

kinds.range = ~isfinite(z) | z > 4.5;
kinds.shadow = shadow & ~kinds.range;

% Depth edges: pixels next to a jump of more than 8 cm often return nothing.
jump = false(rows, cols);
dz = abs(diff(z, 1, 2)) > 0.08;
jump(:, 1:end - 1) = jump(:, 1:end - 1) | dz;
jump(:, 2:end) = jump(:, 2:end) | dz;
dz = abs(diff(z, 1, 1)) > 0.08;
jump(1:end - 1, :) = jump(1:end - 1, :) | dz;
jump(2:end, :) = jump(2:end, :) | dz;
kinds.edge = jump & rand(rows, cols) < 0.6;

% Scattered dropouts, and dark patches where the pattern is lost.
field = conv2(randn(rows, cols), ones(13) / 169, 'same');
kinds.dropout = rand(rows, cols) < 0.03 | field > 0.18;

kinds.nan = rand(rows, cols) < 0.0005;
kinds.negative = rand(rows, cols) < 0.0005 & ~kinds.nan;

I(kinds.range | kinds.shadow | kinds.edge | kinds.dropout) = 0;
I(kinds.nan) = NaN;
I(kinds.negative) = -round(1000 * rand(nnz(kinds.negative), 1)) - 1;
end

function s = demo_scene()
% The objects: planes (n' * p = c), boxes (centre, half sizes, yaw about the
% vertical axis) and spheres (centre, radius).  The floor is y = 1.2.
floor_y = 1.2;
wall_angle = 20 * pi / 180;
n = [sin(wall_angle); 0; cos(wall_angle)];
s.planes = {struct('n', [0; 1; 0], 'c', floor_y), ...
            struct('n', n, 'c', n' * [0; 0; 3.7])};
s.boxes = {box([-0.75, floor_y - 0.30, 2.6], [0.35, 0.30, 0.30], 25), ...
           box([ 0.95, floor_y - 0.45, 3.3], [0.40, 0.45, 0.35], -15), ...
           box([ 0.20, floor_y - 0.12, 1.75], [0.16, 0.12, 0.16], 40)};
s.spheres = {struct('c', [-0.75; floor_y - 0.60 - 0.26; 2.6], 'r', 0.26), ...
             struct('c', [0.25; floor_y - 0.33; 2.55], 'r', 0.33)};
end

function b = box(c, h, yaw_deg)
a = yaw_deg * pi / 180;
b.c = c(:);
b.h = h(:);
b.R = [cos(a) 0 sin(a); 0 1 0; -sin(a) 0 cos(a)];   % box frame -> world
end

function t = demo_cast(s, o, d)
% The nearest positive ray parameter t (point o + t d) over all objects,
% Inf where a ray meets nothing.  Rays are the columns of o and d.
t = inf(1, size(d, 2));
eps_t = 1e-9;
for k = 1:numel(s.planes)
    p = s.planes{k};
    nd = p.n' * d;
    tk = (p.c - p.n' * o) ./ nd;
    tk(~(tk > eps_t)) = Inf;
    t = min(t, tk);
end
for k = 1:numel(s.boxes)
    b = s.boxes{k};
    ob = b.R' * (o - b.c);
    db = b.R' * d;
    t1 = (-b.h - ob) ./ db;
    t2 = ( b.h - ob) ./ db;
    tnear = max(min(t1, t2), [], 1);
    tfar = min(max(t1, t2), [], 1);
    hit = tfar >= tnear & tnear > eps_t;
    tk = inf(1, size(d, 2));
    tk(hit) = tnear(hit);
    t = min(t, tk);
end
for k = 1:numel(s.spheres)
    sp = s.spheres{k};
    oc = o - sp.c;
    a = sum(d .^ 2, 1);
    bq = 2 * sum(oc .* d, 1);
    cq = sum(oc .^ 2, 1) - sp.r ^ 2;
    disc = bq .^ 2 - 4 * a .* cq;
    tk = (-bq - sqrt(max(disc, 0))) ./ (2 * a);
    tk(~(disc >= 0 & tk > eps_t)) = Inf;
    t = min(t, tk);
end
end
