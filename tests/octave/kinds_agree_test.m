function kinds_agree_test()
%KINDS_AGREE_TEST The MEX plug-ins and the Octave-native modules, called in
%   one process on the same random inputs, give the same bits and the same
%   errors (identifier, and message after the command's name).
%   Needs the environment variables MATX_MEX_DIR (a folder with the .mex
%   files) and MATX_OCT_DIR (one with the .oct files).  Each MEX file is
%   copied under the name <cmd>_mex, so both kinds can be on the path at
%   once; Octave's MEX layer then shows its errors as "<cmd>_mex: <text>".
  mex_dir = getenv('MATX_MEX_DIR');
  oct_dir = getenv('MATX_OCT_DIR');
  expect(~isempty(mex_dir) && ~isempty(oct_dir), 'MATX_MEX_DIR or MATX_OCT_DIR not set');
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() remove_folder(work));
  names = listed_commands();
  pairs = cell(numel(names), 2);
  for k = 1:numel(names)
    copyfile(fullfile(mex_dir, [names{k} '.mex']), fullfile(work, [names{k} '_mex.mex']));
    pairs(k, :) = {str2func(names{k}), str2func([names{k} '_mex'])};
  end
  addpath(work);
  addpath(oct_dir);
  expect(strcmp(which('fillVoids'), fullfile(oct_dir, 'fillVoids.oct')), ...
         'fillVoids is %s, not the native module', which('fillVoids'));

  rand('seed', 20261222);
  returned = 0;
  refused = 0;
  for trial = 1:400
    args = random_args();
    for p = 1:size(pairs, 1)
      [a_oct, e_oct] = call(pairs{p, 1}, args);
      [a_mex, e_mex] = call(pairs{p, 2}, args);
      cmd = func2str(pairs{p, 1});
      what = sprintf('%s, trial %d (%s)', cmd, trial, describe(args));
      if isempty(e_mex)
        if ~isempty(e_oct)
          error('test:failed', '%s: only the native module failed: %s', what, e_oct.message);
        end
        expect(same_bits(a_oct, a_mex), '%s: the two kinds differ', what);
        returned += 1;
      else
        expect(~isempty(e_oct), '%s: only the MEX failed (%s)', what, e_mex.identifier);
        expect(strcmp(e_oct.identifier, e_mex.identifier), '%s: identifiers %s, %s', ...
               what, e_oct.identifier, e_mex.identifier);
        expect(strcmp(e_oct.message, [cmd ': ' tail(e_mex.message, [cmd '_mex: '])]), ...
               '%s: messages "%s", "%s"', what, e_oct.message, e_mex.message);
        refused += 1;
      end
    end
  end
  % Both outcomes, each many times over.
  expect(returned > 300 && refused > 150, '%d returned, %d refused', returned, refused);
end

function [A, err] = call(f, args)
  A = [];
  err = [];
  try
    A = f(args{:});
  catch e
    err = e;
  end
end

function t = tail(message, prefix)
  expect(strncmp(message, prefix, numel(prefix)), 'MEX message "%s"', message);
  t = message(numel(prefix) + 1:end);
end

% Two arguments mostly, of every kind the checks tell apart: images of
% random shapes (N-D and empty ones too) and classes, sizes of every class,
% shape and value the scalar read meets.
function args = random_args()
  dims = [randi([0 14]), randi([0 14])];
  if rand() < 0.3
    dims = [dims, randi([1 3], 1, randi([1 2]))];
  end
  if rand() < 0.1
    dims(randi(numel(dims))) = 0;
  end
  I = special_image(dims(1), dims(2), dims(3:end));
  I(rand(size(I)) < 0.3) = 0;
  k = randi(20);
  if k == 1
    I = single(I);
  elseif k == 2
    I = int16(I);
  elseif k == 3
    I = I > 0;
  elseif k == 4 && ismatrix(I)
    I = sparse(finite_or_zero(I));
  elseif k == 5
    I = complex(I, 1);
  elseif k == 6
    I = {I};
  elseif k == 7
    I = char(65 + mod(abs(finite_or_zero(I)), 50));
  elseif k == 8 && numel(dims) == 2 && dims(1) == 1
    I = 1:dims(2);                  % a range
  end
  args = {I, random_size()};
  n = rand();
  if n < 0.04
    args = args(1:randi([0 1]));
  elseif n < 0.07
    args{end + 1} = 3;
  end
end

function s = random_size()
  values = [3, 4, 2.5, 2.4, 0.4, 1, 0, -1.5, -2.5, -3, 7, 12, NaN, Inf, -Inf, 3e9, ...
            -3e9, 2^31 - 0.5, 40000, 1e-300, -0];
  v = values(randi(numel(values)));
  switch randi(16)
    case 1, s = single(v);
    case 2, s = int8(v);
    case 3, s = uint16(v);
    case 4, s = int64(v);
    case 5, s = v > 2;
    case 6, s = char(mod(abs(finite_or_zero(v)), 200) + 48 * (randi(2) - 1));
    case 7, s = sparse([0 v 5]);
    case 8, s = sparse(complex([v 0], 2));
    case 9, s = sparse([v 1] > 2);
    case 10, s = [v 100; 7 8];
    case 11, s = complex(v, 9);
    case 12, s = {v};
    case 13, s = zeros(randi([0 1]), 0);
    case 14, s = struct('s', v);
    case 15, s = sparse(2, 2);
    otherwise, s = v;
  end
end

function x = finite_or_zero(x)
  x(~isfinite(x)) = 0;
end

function d = describe(args)
  d = sprintf('%d args', numel(args));
  for k = 1:numel(args)
    d = [d sprintf(', %s %s', class(args{k}), mat2str(size(args{k})))];
    if issparse(args{k}), d = [d ' sparse']; end
  end
end
