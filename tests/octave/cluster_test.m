function cluster_test()
%CLUSTER_TEST The frames and tiles of a stack in a file, spread over the
%   servers of a cluster (the parallel package's pconnect and netcellfun,
%   through matxfilt_frames and matxfilt_tiles), give the bits of one call
%   on the whole stack.  Run as the client of loopback_cluster.sh, which
%   starts the servers (MATX_CLUSTER_HOSTS) and gives the folder that every
%   machine sees (MATX_CLUSTER_WORK).  During the cluster calls this process
%   may not grow by more than a fraction of the stack (an address-space
%   limit): the pixels go from file to servers to file, never through it.
  pkg('load', 'parallel');
  hosts = strsplit(getenv('MATX_CLUSTER_HOSTS'), ' ');
  work = getenv('MATX_CLUSTER_WORK');
  expect(numel(hosts) >= 2 && ~isempty(work), 'no cluster: run through loopback_cluster.sh');
  conns = pconnect(hosts, struct('use_tls', false));
  closing = onCleanup(@() sclose(conns));
  network_set(conns, 'nlocaljobs', 2);

  % Each server: a machine of its own, the commands of the kind under test.
  kind = fileparts(which('fillVoids'));
  pool = fullfile(getenv('MATX_SOURCE_DIR'), 'pool');
  addpath(pool);
  reval(sprintf('addpath(''%s''); addpath(''%s'');', kind, pool), conns);
  for k = 1:numel(hosts)
    seen = netcellfun(conns(k + 1), @(x) {gethostname(), which('fillVoids')}, {1}, ...
                      'UniformOutput', false);
    expect(strcmp(seen{1}{1}, hosts{k}), 'server %d is %s, not %s', k, seen{1}{1}, hosts{k});
    expect(strcmp(seen{1}{2}, which('fillVoids')), 'server %d calls %s, not %s', k, ...
           seen{1}{2}, which('fillVoids'));
  end

  data = fullfile(work, 'data');
  mkdir(data);
  removing = onCleanup(@() remove_folder(data));
  in = fullfile(data, 'stack.raw');
  dims = [200 250 160];                         % 64 MB
  rand('seed', 21);
  S = round(500 + 4500 * rand(dims));
  S(rand(dims) < 0.1) = 0;
  S(1:40, 1:50, 1) = special_image(40, 50);
  write_raw(in, S);
  clear S;

  calls = {'frames', 'fillVoids', 5; 'tiles', 'greyDilate', 9; 'tiles', 'fillVoids', 4};
  outs = cell(rows(calls), 1);
  budget_mb = 16;
  limit_address_space(budget_mb);
  try
    for k = 1:rows(calls)
      outs{k} = fullfile(data, sprintf('out%d.raw', k));
      if strcmp(calls{k, 1}, 'frames')
        matxfilt_frames(calls{k, 2}, in, outs{k}, dims, calls{k, 3}, conns);
      else
        matxfilt_tiles(calls{k, 2}, in, outs{k}, dims, calls{k, 3}, [64 80], conns);
      end
    end
    failure = [];
  catch failure
  end
  limit_address_space([]);
  if ~isempty(failure)
    rethrow(failure);
  end

  S = read_raw(in, dims);
  for k = 1:rows(calls)
    expect(same_bits(read_raw(outs{k}, dims), feval(calls{k, 2}, S, calls{k, 3})), ...
           '%s of %s(F, %g) over %d servers differ from one call', calls{k, 1}, ...
           calls{k, 2}, calls{k, 3}, numel(hosts));
  end
end
