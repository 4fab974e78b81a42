function pool_files_test()
%POOL_FILES_TEST matxfilt_frames and matxfilt_tiles, file to file, in this
%   process and over worker processes (parcellfun), give the bits of one
%   call on the whole array: frames cut into any number of jobs, tiles
%   smaller than the overlap, ragged last tiles, N-D stacks, sizes that
%   give all zeros, and file names the shell would split.  Then the help
%   files' own tests.
  addpath(fullfile(getenv('MATX_SOURCE_DIR'), 'pool'));
  workers = 0;
  if isempty(pkg('list', 'parallel'))
    expect(~strcmp(getenv('CI'), 'true'), 'CI=true: the parallel package is needed');
    disp('pool_files_test: the parallel package is not installed: worker processes skipped');
  else
    pkg('load', 'parallel');
    workers = [0 3];
  end
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() remove_folder(work));
  in = fullfile(work, 'in put.raw');
  out = fullfile(work, 'it''s out.raw');

  S = special_image(40, 50, 12);
  rand('seed', 5);
  J = round(1000 * rand(61, 47)) - 100;   % where a tile one overlap short shows
  frames = {'fillVoids', 5; 'greyDilate', 3; 'fillVoids', 4; 'greyDilate', 9};
  for w = workers
    write_raw(in, S);
    for k = 1:size(frames, 1)
      for jobs = [1 5 12 40]
        f = frames{k, 1};
        s = frames{k, 2};
        matxfilt_frames(f, in, out, size(S), s, w, 'Jobs', jobs);
        expect(same_bits(read_raw(out, size(S)), feval(f, S, s)), ...
               'matxfilt_frames %s(F, %g), %d workers, %d jobs differs from one call', ...
               f, s, w, jobs);
      end
    end
  end

  % overlaps 1, 2, 4, none (side below 1), none (all zeros); 2, 3, 7, none
  tiled = {'fillVoids', 3; 'fillVoids', 5; 'fillVoids', 9; 'fillVoids', -3; ...
           'fillVoids', NaN; 'greyDilate', 2; 'greyDilate', 3; 'greyDilate', 7; ...
           'greyDilate', 3e9};
  tiles = [16 12; 7 30; 5 5; 61 10; 1 47];
  images = {J, special_image(29, 33, 3)};
  for w = workers
    % Every case in this process, a few over the workers.
    cases = 1:size(tiled, 1);
    shapes = 1:size(tiles, 1);
    if w > 0
      cases = [2 7];
      shapes = [2 3];
    end
    for i = 1:numel(images)
      X = images{i};
      write_raw(in, X);
      for k = cases
        f = tiled{k, 1};
        s = tiled{k, 2};
        whole = feval(f, X, s);
        for t = shapes
          matxfilt_tiles(f, in, out, size(X), s, tiles(t, :), w);
          expect(same_bits(read_raw(out, size(X)), whole), ...
                 'matxfilt_tiles %s(I, %g) of %s in %s tiles, %d workers differs from one call', ...
                 f, s, mat2str(size(X)), mat2str(tiles(t, :)), w);
        end
      end
    end
  end

  % The output is made anew at its length, whatever was there.
  write_raw(in, S);
  write_raw(out, zeros(3, 1));
  matxfilt_frames('greyDilate', in, out, size(S), 3);
  expect(same_bits(read_raw(out, size(S)), greyDilate(S, 3)), 'an old output file stays in the way');
  fid = fopen(out, 'w');
  fwrite(fid, ones(2 * numel(S), 1), 'double');
  fclose(fid);
  matxfilt_tiles('fillVoids', in, out, size(S), 5, [7 9]);
  expect(same_bits(read_raw(out, size(S)), fillVoids(S, 5)), 'a longer output file is not cut');

  % Where fallocate is missing truncate sets the length, where both are
  % missing zeros are written: the same result.  (Tiles of a stack: a
  % tile's second page lies beyond the end of a file made too short.)
  tools = fullfile(work, 'tools');
  mkdir(tools);
  [st, where] = system('command -v truncate');
  expect(st == 0, 'truncate is missing');
  symlink(strtrim(where), fullfile(tools, 'truncate'));
  path_was = getenv('PATH');
  for p = {tools, fullfile(work, 'none')}
    setenv('PATH', p{1});
    delete(out);
    try
      matxfilt_tiles('greyDilate', in, out, size(S), 2, [16 20]);
      made = [];
    catch made
    end
    setenv('PATH', path_was);
    if ~isempty(made)
      rethrow(made);
    end
    expect(same_bits(read_raw(out, size(S)), greyDilate(S, 2)), ...
           'the output made with the tools of %s differs', p{1});
  end

  refusals = {@() matxfilt_frames('fillVoids', in, out, [40 50 13], 5), 'matxfilt_frames:file'
              @() matxfilt_frames('fillVoids', fullfile(work, 'none'), out, [2 2], 5), 'matxfilt_frames:file'
              @() matxfilt_frames('fillVoids', in, in, size(S), 5), 'matxfilt_frames:file'
              @() matxfilt_frames('imdilate', in, out, size(S), 5), 'matxfilt_frames:command'
              @() matxfilt_frames('fillVoids', in, out, size(S), 5, -1), 'matxfilt_frames:workers'
              @() matxfilt_frames('fillVoids', in, out, size(S), 5, 0, 'Jobs', 0), 'matxfilt_frames:jobs'
              @() matxfilt_tiles('fillVoids', in, out, size(S), 5, [0 3]), 'matxfilt_tiles:tile'
              @() matxfilt_tiles('greyDilate', in, out, size(S), {3}, [8 8]), 'matxfilt_tiles:size'};
  for k = 1:size(refusals, 1)
    refused(refusals{k, 1}, refusals{k, 2});
  end

  for name = {'matxfilt_frames', 'matxfilt_tiles', 'matxfilt_part'}
    [passed, count] = test(name{1}, 'quiet');
    expect(count > 0 && passed == count, '%s: %d of %d built-in tests failed', name{1}, ...
           count - passed, count);
  end
end

function refused(call, id)
  try
    call();
  catch err
    expect(strcmp(err.identifier, id), '%s: identifier %s, expected %s', func2str(call), ...
           err.identifier, id);
    return;
  end
  error('test:failed', '%s: no error, expected %s', func2str(call), id);
end
